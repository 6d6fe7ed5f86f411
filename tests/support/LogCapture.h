// Collects every platform log and trace record while alive; restores the default log
// switches when it goes away.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "VexaHostControl.h"

struct CapturedLog {
    int sink;
    int level;
    std::string tag;
    std::string group;
    std::string file;
    std::string function;
    int line;
    std::string text;
};

class LogCapture {
public:
    // Enables every level of both channels unless told otherwise.
    explicit LogCapture(bool enableAll = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLog> records() const;
    std::vector<CapturedLog> records(int sink) const;
    // Texts of one sink, in order.
    std::vector<std::string> texts(int sink) const;
    // True when some record of the sink contains `fragment`.
    bool contains(int sink, const std::string& fragment) const;
    // Number of records of the sink containing `fragment`.
    size_t count(int sink, const std::string& fragment) const;
    void clear();

private:
    static void onRecord(void* user, const VexaHostLogRecord* record);
    mutable std::mutex mutex_;
    std::vector<CapturedLog> records_;
};
