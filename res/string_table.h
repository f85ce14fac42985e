#pragma once
// The string table.

#include "res/resource.h"

struct CStringResource {
    unsigned nId;
    const char* pszText;
};

inline constexpr CStringResource g_aStringTable[] = {
    {IDS_ABOUTBOX, "&About Tarnwick..."},
};

// The text of string nId, or "" when the table has none (a failed load gives an empty string).
constexpr const char* FindStringResource(unsigned nId)
{
    for (const CStringResource& res : g_aStringTable) {
        if (res.nId == nId)
            return res.pszText;
    }
    return "";
}
