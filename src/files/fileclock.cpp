#include "filehandler.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

qint64 clockNow(clockid_t clock)
{
    struct timespec now;
    ::clock_gettime(clock, &now);
    return nanoseconds(now);
}

} // namespace

qint64 FileHandler::fileClockNow()
{
    // A change is stamped with the coarse clock (the time of the last tick)
    // or, on file systems with fine-grained stamps, at times with the
    // precise clock. Neither is ahead of the precise clock read here, so
    // whatever changed before the call is stamped no later than `now`. Once
    // the coarse clock has passed `now`, every later stamp of either kind
    // is strictly later. Reading the coarse clock for `now` would not do: a
    // precise stamp made just before can lie past the last tick.
    const qint64 now = fileClockReading();
    waitForFileClockPast(now);
    return now;
}

qint64 FileHandler::fileClockReading()
{
    return clockNow(CLOCK_REALTIME);
}

qint64 FileHandler::statusChangedAt(const struct stat &status)
{
    return nanoseconds(status.st_ctim);
}

qint64 FileHandler::folderMadeAt(int folder, const QByteArray &name, const struct stat &status)
{
    struct statx birth;
    if (::statx(folder, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &birth) == 0
        && (birth.stx_mask & STATX_BTIME) != 0)
        return qint64(birth.stx_btime.tv_sec) * 1000000000 + birth.stx_btime.tv_nsec;
    return statusChangedAt(status);
}

void FileHandler::waitForFileClockPast(qint64 moment)
{
    while (clockNow(CLOCK_REALTIME_COARSE) <= moment) {
        const struct timespec pause
        {
            0, 1000000
        };
        ::nanosleep(&pause, nullptr);
    }
}
