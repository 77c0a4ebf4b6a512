/*
 * Makes and frees the shared record table under its mutex.
 */
#include "DataServiceItems.h"

DataServiceItemTable* g_pDataServiceItems = nullptr;
std::mutex g_csDataService;
int g_nDataServiceCount = 0;

void CreateDataServiceItems()
{
    std::lock_guard lock(g_csDataService);
    // A second call keeps the existing table with its keys and values.
    if (!g_pDataServiceItems)
        g_pDataServiceItems = new DataServiceItemTable();
}

void FreeDataServiceItems()
{
    std::lock_guard lock(g_csDataService);
    delete g_pDataServiceItems;
    g_pDataServiceItems = nullptr;
}
