#pragma once
// The device's XMODEM receiver: 1024-byte (STX) and 128-byte (SOH) blocks, CRC-16 or checksum,
// with the fault modes the tests need. Fed byte by byte and by clock ticks.

#include <fstream>
#include <optional>
#include <string>

#include "tools/sim_host.h"
#include "tools/sim_options.h"
#include "tools/sim_time.h"

enum class XmodemOutcome {
    Busy,      // transfer goes on
    Finished,  // transfer over (EOT, cancel or time-out); "firmware N bytes" has been reported
    Restart,   // the loader started a new run ("!DL" line) before the first block
    HungUp,    // the line was dropped on purpose
};

class CXmodemReceiver {
public:
    CXmodemReceiver(CSimHost& host, const CSimOptions& opts);

    // Begins a transfer: opens --out afresh and sends the first start request.
    void Start(SimTime tNow, bool bSilent);
    XmodemOutcome OnByte(unsigned char byIn, SimTime tNow);
    XmodemOutcome OnTick(SimTime tNow);
    std::optional<SimTime> NextDeadline() const;

private:
    enum class Phase { StartWait, Frame, Drain, NextHeader, Done };

    XmodemOutcome OnHeaderByte(unsigned char byIn, SimTime tNow);
    XmodemOutcome OnFrameComplete(SimTime tNow);
    XmodemOutcome OnEot();
    XmodemOutcome Finish();
    bool IsFrameIntact() const;
    void SendByte(unsigned char by);
    void SendStartRequest();
    void ReportBlock(long nBlock, const char* pszVerdict);
    void Nak();
    void BeginDrain(SimTime tNow);

    CSimHost& m_host;
    const CSimOptions& m_opts;
    std::ofstream m_fileOut;

    Phase m_ePhase = Phase::Done;
    bool m_bSilent = false;
    bool m_bChecksum = false;   // the mode asked for in this transfer
    long m_nDamageAtFrame = 0;  // the line's inbound damage count when the frame began
    bool m_bFirstBlockSeen = false;
    long m_nExpected = 1;       // next block, counted from 1, never wrapped
    long m_nAccepted = 0;       // blocks stored
    long m_nTargetCopies = 0;   // good copies of --nak-block seen
    long m_nBytes = 0;          // bytes stored
    int m_nCanInRow = 0;
    std::string m_strLine;      // text before the first block (a resent command)
    std::size_t m_nDataSize = 0;
    std::size_t m_nFrameSize = 0;
    std::string m_strFrame;     // number, complement, data, check
    SimTime m_tNextRequest {};
    SimTime m_tFrameDeadline {};
    SimTime m_tDrainUntil {};
    SimTime m_tLastByte {};
};
