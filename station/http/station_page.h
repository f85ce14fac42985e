#pragma once
// The station's page (station/http/page/station.html), compiled in by cmake/embed-file.cmake.

extern const unsigned char g_stationPage[];
extern const unsigned long long g_stationPage_size;
