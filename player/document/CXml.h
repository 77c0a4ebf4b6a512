#pragma once
// One XML document read by the player: schedule, playlist and canvas files, and feeds that the
// player fetched itself and hands over as text. Documents are only read, never written back.
// Nothing leaves the wrapper as an exception: failures answer false, a null node or an empty list.

#include "CString.h"

#include <memory>
#include <string_view>

class CXmlNode;
class CXmlNodes;
class XmlDocument;

class CXml {
public:
    CXml() = default;
    ~CXml();
    CXml(const CXml&) = delete;
    CXml& operator=(const CXml&) = delete;

    // Reads a document file; false when the file is missing or does not parse.
    bool Open(const CString& path);
    // The same without the existence test. Remote documents are fetched by the caller and
    // handed over with LoadXml; this wrapper never touches the network.
    bool Load(const CString& path);
    // A document held in memory (an HTTP body); `name` is only used in messages.
    bool LoadXml(std::string_view text, const CString& name = CString());

    void Close();
    bool IsOpen() const { return m_document != nullptr; }

    std::unique_ptr<CXmlNode> GetRoot() const;
    // With the root element as context node; without a document: a null node or a list whose
    // GetLength answers -1.
    std::unique_ptr<CXmlNodes> SelectNodes(const CString& xpath) const;
    std::unique_ptr<CXmlNode> SelectSingleNode(const CString& xpath) const;

private:
    bool parse(const CString& path);

    std::shared_ptr<XmlDocument> m_document;
};

// True when the file can be opened for reading.
bool IsFileExist(const CString& path);
