/*
 * Owns the parsed document behind a shared pointer and hands out nodes and lists that share it, so
 * these stay usable after the wrapper is closed or loads something else. Every load drops the
 * previous document first, which means a failed load leaves the wrapper closed rather than holding
 * old content. Queries run through a temporary node on the root element.
 */
#include "CXml.h"

#include "CXmlNode.h"
#include "CXmlNodes.h"
#include "DocumentPath.h"
#include "PlayerLog.h"
#include "XmlDocument.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

bool IsFileExist(const CString& path)
{
    // Tests by opening, so a file that exists but may not be read also gives false.
    int fd = ::open(DocumentPath::toNative(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

CXml::~CXml()
{
    Close();
}

void CXml::Close()
{
    m_document.reset();
}

bool CXml::parse(const CString& path)
{
    Close();
    CString native = DocumentPath::toNative(path);
    CString error;
    m_document = XmlDocument::parseFile(native, error);
    writeDebugLog(g_szLogPrefix, "vbSuccessful = m_pDoc->load( _variant_t(lpszXmlFilePath) );");
    if (!m_document) {
        writeDebugLog(g_szLogPrefix, "CXml::Open( %s ) failed:%s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool CXml::Open(const CString& path)
{
    if (!IsFileExist(path)) {
        // parse() is not reached on this path, so the old document has to be dropped here.
        Close();
        writeDebugLog(g_szLogPrefix, "Error : IsFileExist XML");
        return false;
    }
    return parse(path);
}

bool CXml::Load(const CString& path)
{
    return parse(path);
}

bool CXml::LoadXml(std::string_view text, const CString& name)
{
    Close();
    CString error;
    m_document = XmlDocument::parseMemory(text, name, error);
    if (!m_document) {
        writeDebugLog(g_szLogPrefix, "CXml::LoadXml( %s ) failed:%s", name.c_str(), error.c_str());
        return false;
    }
    return true;
}

std::unique_ptr<CXmlNode> CXml::GetRoot() const
{
    if (!m_document)
        return std::make_unique<CXmlNode>();
    return std::make_unique<CXmlNode>(m_document, m_document->root());
}

std::unique_ptr<CXmlNodes> CXml::SelectNodes(const CString& xpath) const
{
    if (!m_document || m_document->root() == nullptr)
        return std::make_unique<CXmlNodes>();
    // The temporary node may die here because the returned list holds its own reference to the
    // document.
    return CXmlNode(m_document, m_document->root()).SelectNodes(xpath);
}

std::unique_ptr<CXmlNode> CXml::SelectSingleNode(const CString& xpath) const
{
    if (!m_document || m_document->root() == nullptr)
        return std::make_unique<CXmlNode>();
    return CXmlNode(m_document, m_document->root()).SelectSingleNode(xpath);
}
