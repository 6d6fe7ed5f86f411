// An XML file read through libxml2 for the desk's readers (OpenCV's calibration files, the
// lens database): no network, no entity expansion, no messages on stderr; a refusal says
// where. Only in builds with libxml2 (ZANIQ_HAVE_LIBXML2).
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

namespace zaniq {

class XmlDocument {
  public:
    XmlDocument() = default;
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Parses `text`; false with `error` ("malformed XML at line 3: ...").
    bool Parse(const std::string& text, std::string* error);
    const xmlNode* Root() const;

  private:
    xmlDoc* document_ = nullptr;
};

// The element's name, its text (all text inside it, entities resolved) and an attribute
// ("" when absent).
std::string XmlName(const xmlNode* element);
std::string XmlText(const xmlNode* element);
bool XmlAttribute(const xmlNode* element, const char* name, std::string* value);
// The element children of `element`, in order; with `name`, only those of that name.
std::vector<const xmlNode*> XmlChildren(const xmlNode* element, const char* name = nullptr);

}  // namespace zaniq
