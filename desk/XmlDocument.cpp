/*
 * Turns XML text into a libxml2 tree and reads names, text, attributes and child elements out of
 * it. A successful Parse comes first, since Root gives null until there is a tree. The free
 * functions take nodes of that tree, which live only as long as the XmlDocument that owns it,
 * while the strings they return are copies that may outlive it.
 */
#include "XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstring>

namespace zaniq {

XmlDocument::~XmlDocument() {
    if (document_ != nullptr) {
        xmlFreeDoc(document_);
    }
}

bool XmlDocument::Parse(const std::string& text, std::string* error) {
    // libxml2 takes the length as an int, so a larger size would not survive the cast below.
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        *error = "too large for an XML file";
        return false;
    }
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) {
        *error = "out of memory reading XML";
        return false;
    }
    // No network, no entity expansion, no DTD loading, nothing printed.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    document_ = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr,
                                  nullptr, options);
    if (document_ == nullptr || xmlDocGetRootElement(document_) == nullptr) {
        // The error record belongs to the context, so its message is copied into a string before
        // the context is freed.
        const xmlError* last = xmlCtxtGetLastError(context);
        std::string what = last != nullptr && last->message != nullptr ? last->message : "no root";
        // libxml2 ends its messages with a newline, which would split the one-line error.
        while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) {
            what.pop_back();
        }
        *error = "malformed XML";
        if (last != nullptr && last->line > 0) {
            *error += " at line " + std::to_string(last->line);
        }
        *error += ": " + what;
        xmlFreeParserCtxt(context);
        return false;
    }
    xmlFreeParserCtxt(context);
    return true;
}

const xmlNode* XmlDocument::Root() const {
    return document_ != nullptr ? xmlDocGetRootElement(document_) : nullptr;
}

std::string XmlName(const xmlNode* element) {
    return reinterpret_cast<const char*>(element->name);
}

std::string XmlText(const xmlNode* element) {
    xmlChar* content = xmlNodeGetContent(element);
    if (content == nullptr) {
        return "";
    }
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

// An attribute that is present but empty also gives "", so only the result tells it from an absent
// one.
bool XmlAttribute(const xmlNode* element, const char* name, std::string* value) {
    xmlChar* content =
        xmlGetProp(const_cast<xmlNode*>(element), reinterpret_cast<const xmlChar*>(name));
    if (content == nullptr) {
        value->clear();
        return false;
    }
    *value = reinterpret_cast<const char*>(content);
    xmlFree(content);
    return true;
}

std::vector<const xmlNode*> XmlChildren(const xmlNode* element, const char* name) {
    std::vector<const xmlNode*> children;
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        // Text and comment nodes sit among the children too, so indentation between elements is
        // skipped here.
        if (child->type == XML_ELEMENT_NODE &&
            (name == nullptr ||
             std::strcmp(reinterpret_cast<const char*>(child->name), name) == 0)) {
            children.push_back(child);
        }
    }
    return children;
}

}  // namespace zaniq
