#pragma once
// A calendar time (UTC) as the clock request gives it.

struct stSystemTime {
    int wYear = 0;
    int wMonth = 0;
    int wDay = 0;
    int wHour = 0;
    int wMinute = 0;
    int wSecond = 0;
};
