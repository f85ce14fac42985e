#pragma once
// The timing of both directions of the device's line, without any I/O: when each byte the loader
// sends reaches the device, and when each byte of the device's replies reaches the loader. Every
// time comes in as an argument, so the rules can be checked with made-up clocks.

#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "tools/line_pacer.h"
#include "tools/sim_time.h"

struct CArrivedByte {
    unsigned char byValue;
    SimTime tArrival;  // when its stop bit has reached the device
};

class CPacedLine {
public:
    // The device is handed what has arrived when the last byte on the line arrives, and at
    // least this often while a long run of bytes is arriving, so a command in the middle of a
    // run is answered within this time of its arrival. Each hand-out wakes the device: shorter
    // costs CPU for every XMODEM block.
    static constexpr auto kHandOutSlice = std::chrono::milliseconds(10);
    // The pty is watched for the loader's bytes only from this long before the line falls idle.
    static constexpr auto kWatchMargin = std::chrono::milliseconds(1);

    explicit CPacedLine(long nBaud);

    bool IsPaced() const { return m_rxPacer.IsPaced(); }

    // Loader to device. What the loader writes waits in the pty until the device reads it; when
    // it was sent is known only as well as the device watched the pty.
    // The pty was seen empty at tNow, and is watched from now on.
    void NoteQuiet(SimTime tNow);
    // The pty goes unwatched for a while (a wait that ignores it, or a read that left bytes in it).
    void NoteUnwatched() { m_bWatched = false; }
    // Whether the pty has been watched since it was last seen empty.
    bool IsWatched() const { return m_bWatched; }
    // svBytes were read from the pty at tNow. Bytes read while the pty was being watched were
    // sent just now; otherwise they may have been waiting since the pty was last seen empty, and
    // then they follow the bytes before them back to back: a line is idle only when no byte was
    // waiting.
    void Take(std::string_view svBytes, SimTime tNow);
    std::size_t Pending() const { return m_queue.size(); }
    // The arrival of the last byte on the line (only while Pending()).
    SimTime ArrivalOfLast() const { return m_queue.back().tArrival; }
    // Moves the bytes that have arrived by tNow to vecOut, in order.
    void HandOut(SimTime tNow, std::vector<CArrivedByte>& vecOut);
    // When a device waiting for input should next look: when the last byte on the line arrives,
    // or kHandOutSlice after the first, whichever is sooner; nothing while the line is idle.
    std::optional<SimTime> NextHandOut() const;
    // Whether a wait must watch the pty. Not while the line stays busy for more than
    // kWatchMargin: whatever the loader sends meanwhile follows the bytes on the line back to
    // back anyway, and watching would wake the device for every write of the loader.
    bool ShouldWatch(SimTime tNow) const;
    // The moment ShouldWatch() turns true.
    SimTime WatchFrom() const;

    // The device's own clock: the arrival of the byte it is handling, or the end of its work.
    SimTime DeviceTime() const { return m_tDevice; }
    // Moves the device's clock on to tTo, never back, and returns it.
    SimTime MoveDeviceTime(SimTime tTo);

    // Device to loader: puts a reply of nCount bytes on the line and fills vecDue with the
    // moment each of them has reached the loader. The reply starts no earlier than the device's
    // clock (so never before the received bytes it answers have arrived, however late the
    // device got round to them) and follows earlier replies back to back.
    void ScheduleReply(std::size_t nCount, std::vector<SimTime>& vecDue);

private:
    CLinePacer m_rxPacer;
    CLinePacer m_txPacer;
    std::deque<CArrivedByte> m_queue;
    SimTime m_tQuiet {};
    bool m_bWatched = false;
    SimTime m_tDevice {};
};
