#include "PseudoTerminal.h"

// The kernel's termios2 carries the exact speed, also the ones without a Bnnn constant
// (1800 aside, the in-between rates such as 14400); it cannot share a unit with <termios.h>.
#include <asm/termbits.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QString systemError(const char *what) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// As cfmakeraw: the port side must not echo or translate what the device sends while no
// program holds it open.
bool makeRaw(int descriptor) {
    struct termios2 tio {};
    if (::ioctl(descriptor, TCGETS2, &tio) != 0)
        return false;
    tio.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    tio.c_oflag &= ~tcflag_t(OPOST);
    tio.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    tio.c_cflag |= CS8;
    return ::ioctl(descriptor, TCSETS2, &tio) == 0;
}

} // namespace

PseudoTerminal::~PseudoTerminal() {
    close();
}

bool PseudoTerminal::open(QString *error) {
    close();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) {
        *error = systemError("posix_openpt");
        return false;
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    const char *name = nullptr;
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        (name = ::ptsname(m_master)) == nullptr) {
        *error = systemError("pseudo-terminal");
        close();
        return false;
    }
    m_portPath = QString::fromLocal8Bit(name);
    m_port = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_port < 0 || !makeRaw(m_port)) {
        *error = systemError(name);
        close();
        return false;
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    return true;
}

void PseudoTerminal::close() {
    if (m_port >= 0)
        ::close(m_port);
    if (m_master >= 0)
        ::close(m_master);
    m_port = -1;
    m_master = -1;
    m_portPath.clear();
}

qint64 PseudoTerminal::portSpeed() const {
    struct termios2 tio {};
    if (m_master < 0 || ::ioctl(m_master, TCGETS2, &tio) != 0)
        return 0;
    return qint64(tio.c_ospeed);
}

int PseudoTerminal::pendingInput() const {
    int count = 0;
    if (m_port < 0 || ::ioctl(m_port, FIONREAD, &count) != 0)
        return 0;
    return count;
}
