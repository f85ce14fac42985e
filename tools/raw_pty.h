#pragma once
// A pseudo-terminal pair standing in for a serial line: whoever plays the device holds the
// master, the loader opens the slave by its path. The slave is held open here as well, so the
// master sees no hang-up while the loader closes and reopens the port; ReleaseSlave lets go.
// The one pair of the simulated device (tools/) and of the tests (tests/support/pty_pair.h).
//
// Threads: one object, one thread at a time. Ownership: both descriptors are this object's,
// close-on-exec, closed by Close() or the destructor.

#include <string>

// Whether the master's reads and writes wait (Blocking) or fail with EAGAIN (NonBlocking).
enum class PtyMaster { Blocking, NonBlocking };

class CRawPty {
public:
    explicit CRawPty(PtyMaster master) : m_master(master) {}
    ~CRawPty();
    CRawPty(const CRawPty&) = delete;
    CRawPty& operator=(const CRawPty&) = delete;

    // Creates the pair and puts the slave in raw mode at 115200, so nothing is echoed or
    // translated before the loader configures the port. Again after Close(), for a new pair.
    // False with strError ("what: reason"), nothing left open.
    bool Open(std::string& strError);
    // Closes both ends: the slave's user sees a hang-up.
    void Close();
    // Lets go of the hold on the slave: from then on the master sees a hang-up as soon as the
    // loader has closed its end too (at once if it has already).
    void ReleaseSlave();

    bool IsOpen() const { return m_fdMaster >= 0; }
    int Master() const { return m_fdMaster; }  // -1 when closed
    const std::string& SlavePath() const { return m_strSlave; }
    // Bytes written on the master that the slave's user has not read yet; -1 when unknown (also
    // once the slave has been released).
    int PendingAtSlave() const;

private:
    PtyMaster m_master;
    int m_fdMaster = -1;
    int m_fdSlaveKeep = -1;
    std::string m_strSlave;
};
