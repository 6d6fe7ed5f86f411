/*
 * Gathers host log records into a vector that tests query by sink. The constructor hands the host
 * this object's address, and onRecord uses it to append under the mutex. The queries build on
 * records(), which copies the vector while locked, so filtering and searching run on a snapshot.
 */
#include "LogCapture.h"

LogCapture::LogCapture(bool enableAll) {
    VexaHostResetLogs();
    if (enableAll) {
        VexaHostEnableAllLogs(0);
    }
    VexaHostSetLogSink(&LogCapture::onRecord, this);
}

LogCapture::~LogCapture() { VexaHostResetLogs(); }

void LogCapture::onRecord(void* user, const VexaHostLogRecord* record) {
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->records_.push_back(CapturedLog{record->sink, record->level, record->tag, record->group,
                                         record->file, record->function, record->line,
                                         record->text});
}

std::vector<CapturedLog> LogCapture::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::vector<CapturedLog> LogCapture::records(int sink) const {
    std::vector<CapturedLog> out;
    // The copy returned by records() lives for the whole loop and its lock is already released, so
    // a record that arrives meanwhile is stored but not seen here.
    for (const CapturedLog& r : records()) {
        if (r.sink == sink) {
            out.push_back(r);
        }
    }
    return out;
}

std::vector<std::string> LogCapture::texts(int sink) const {
    std::vector<std::string> out;
    for (const CapturedLog& r : records(sink)) {
        out.push_back(r.text);
    }
    return out;
}

bool LogCapture::contains(int sink, const std::string& fragment) const {
    return count(sink, fragment) > 0;
}

size_t LogCapture::count(int sink, const std::string& fragment) const {
    size_t n = 0;
    for (const CapturedLog& r : records(sink)) {
        if (r.text.find(fragment) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
}
