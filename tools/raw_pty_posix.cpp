// The pseudo-terminal pair on Linux: posix_openpt(3), the slave made raw with termios.
#include "tools/raw_pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string Failure(const std::string& strWhat)
{
    // Reads errno, so each caller builds the message right after the failing call and before
    // Close(), whose close() calls could change errno.
    return strWhat + ": " + std::strerror(errno);
}

}  // namespace

CRawPty::~CRawPty() { Close(); }

bool CRawPty::Open(std::string& strError)
{
    // Starting with Close() drops any earlier pair, and every failure path below closes again, so
    // a false return leaves both descriptors at -1.
    Close();
    m_fdMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_fdMaster < 0) {
        strError = Failure("posix_openpt");
        return false;
    }
    char szName[256] = {};
    // The slave can be opened only after grantpt and unlockpt; ptsname_r then writes its path into
    // szName.
    if (::grantpt(m_fdMaster) != 0 || ::unlockpt(m_fdMaster) != 0 || ::ptsname_r(m_fdMaster, szName, sizeof szName) != 0) {
        strError = Failure("setting up the pseudo-terminal");
        Close();
        return false;
    }
    m_strSlave = szName;
    m_fdSlaveKeep = ::open(szName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fdSlaveKeep < 0) {
        strError = Failure("open " + m_strSlave);
        Close();
        return false;
    }
    termios tio {};
    if (::tcgetattr(m_fdSlaveKeep, &tio) != 0) {
        strError = Failure("tcgetattr");
        Close();
        return false;
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(m_fdSlaveKeep, TCSANOW, &tio) != 0) {
        strError = Failure("tcsetattr");
        Close();
        return false;
    }
    // posix_openpt was not given O_CLOEXEC, so close-on-exec is set on the master here.
    if (m_master == PtyMaster::NonBlocking)
        ::fcntl(m_fdMaster, F_SETFL, ::fcntl(m_fdMaster, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fdMaster, F_SETFD, FD_CLOEXEC);
    return true;
}

void CRawPty::Close()
{
    if (m_fdMaster >= 0)
        ::close(m_fdMaster);
    m_fdMaster = -1;
    ReleaseSlave();
}

void CRawPty::ReleaseSlave()
{
    if (m_fdSlaveKeep >= 0)
        ::close(m_fdSlaveKeep);
    m_fdSlaveKeep = -1;
}

int CRawPty::PendingAtSlave() const
{
    int nPending = 0;
    // FIONREAD on the held slave counts the bytes the master wrote that nobody has read from the
    // slave yet; after ReleaseSlave or Close there is no descriptor to ask, so the result is -1.
    if (m_fdSlaveKeep < 0 || ::ioctl(m_fdSlaveKeep, FIONREAD, &nPending) != 0)
        return -1;
    return nPending;
}
