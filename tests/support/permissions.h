#pragma once
// The calling thread's power to pass over file permissions, which a test run as root lowers
// while it checks what a folder without write permission does.

#include <cstdint>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_support {

// Lowers (false) or raises again (true) the calling thread's power to pass over file
// permissions, so that a folder without write permission is one for a test run as root too.
inline bool passOverPermissions(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        const std::uint32_t bit = 1u << (cap % 32);
        auto& effective = data[cap / 32].effective;
        effective = on ? effective | (data[cap / 32].permitted & bit) : effective & ~bit;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace test_support
