// Custom speeds through termios2; kept apart because its header clashes with <termios.h>.

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

namespace platform::serial {

bool SetCustomSpeed(int fd, int32_t Baud)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_ispeed = speed_t(Baud);
    t.c_ospeed = speed_t(Baud);
    return ioctl(fd, TCSETS2, &t) == 0;
}

int32_t ReadSpeed(int fd)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return int32_t(t.c_ospeed);
}

} // namespace platform::serial
