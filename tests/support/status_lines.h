#pragma once
// What a run shows in its status list, as the dialog lists it and the flasher prints it.

#include <cstddef>
#include <string>
#include <vector>

// The list after a successful run of an image of nBlocks blocks (the result box's text is not
// part of it).
inline std::vector<std::string> SuccessLines(std::size_t nBlocks)
{
    return {"Initializing...OK",         "Polling...OK",
            "Sending bootloader...OK",   "Waiting for command prompt...OK",
            "Erasing flash memory...OK", "Beginning XMODEM download...OK",
            "Sending packet " + std::to_string(nBlocks), "Programming complete"};
}

// What the flasher prints for a successful run: the list, then the result.
inline std::vector<std::string> FlashSuccessOutput(std::size_t nBlocks)
{
    std::vector<std::string> vecLines = SuccessLines(nBlocks);
    vecLines.push_back("Download Successful");
    return vecLines;
}
