// The "DataService" media list: where the data-service zone fetches its values and how it shows them.

#include "DocumentValue.h"
#include "MediaListFrame.h"
#include "PlayerLog.h"
#include "XML_Parser.h"

#include <platform/DebugOutput.h>

bool XML_Parser::Read_DataServiceMedia(int nRegion, const CString& /*mediaType*/, stRegion* region, CXml* xml,
                                       const CString& /*mediaFolder*/, int /*socket*/)
{
    MediaListFrame frame(*xml, nRegion, "DataService");
    return frame.readList<stDataServiceContent>(*region, ContentKind::DataService, [&](size_t i, stDataServiceContent& content) {
        frame.readTiming(i, content);
        frame.readLine(*region);
        if (frame.text(i, "ZentharIP", content.serverIP))
            writeDebugLog(g_szLogPrefix, "Zenthar Server URL: %s", content.serverIP.c_str());
        if (frame.number(i, "ZentharPort", content.serverPort))
            writeDebugLog(g_szLogPrefix, "Zenthar Server PortNumber: %d", static_cast<int>(content.serverPort));
        frame.text(i, "ServiceName", content.serviceName);
        frame.text(i, "DataTable", content.dataTable);
        frame.text(i, "DataColumn", content.dataColumn);
        frame.text(i, "SelectColumn", content.selectColumn);
        // DataCount stands in the n-th "Contents" element of the Media, not in the Content. Nothing
        // reads it, so a document without it is read with dataCount 0.
        CString dataCount;
        if (frame.optionalMediaText(platform::formatText(0, "Contents[%zu]/DataCount", i + 1), dataCount))
            content.dataCount = DocumentValue::toUnsigned(dataCount);
        frame.number(i, "RefreshTime", content.refreshTime);
        frame.text(i, "String", content.text);
        frame.readCharacter(i, content);
        frame.keyword(i, "HAlign", content.hAlign, MediaListFrame::kHAlign);
        content.charSpace = 0;
        content.lineSpace = 0;
        frame.readFlow(i, content);
    });
}
