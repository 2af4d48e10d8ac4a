#include "jobs/JobOutputNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "jobs/JobsTrace.h"

namespace qrn {
namespace {

// Numbered forms tried before the job gives up on a name.
constexpr int kMaxNumberedNames = 10000;

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// "STEM (n).EXT": the number goes before the extension of the last path component.
std::string Numbered(const std::string& name, int number) {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::size_t at = hasExtension ? dot : name.size();
    return name.substr(0, at) + " (" + std::to_string(number) + ")" + name.substr(at);
}

// Renames without ever replacing `to`: EEXIST when it exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1 /* RENAME_NOREPLACE */) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // File systems without the flag: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

bool JobOutputNames::IsFree(const std::string& name) const {
    return m_claimed.count(name) == 0 && !Exists(name) && !Exists(PartialOf(name));
}

std::string JobOutputNames::NextFree(const std::string& wanted) const {
    if (IsFree(wanted)) return wanted;
    for (int number = 2; number <= kMaxNumberedNames; ++number) {
        const std::string candidate = Numbered(wanted, number);
        if (IsFree(candidate)) return candidate;
    }
    return std::string();
}

std::string JobOutputNames::Claim(const std::string& wanted) {
    const std::string name = NextFree(wanted);
    if (name.empty()) {
        JOBS_TRACE("JobOutputNames - no free name for %s \n", wanted.c_str());
        return name;
    }
    if (name != wanted) JOBS_TRACE("JobOutputNames - %s exists, writing %s \n", wanted.c_str(), name.c_str());
    m_claimed.insert(name);
    return name;
}

std::string JobOutputNames::Publish(const std::string& claimed) {
    const std::string partial = PartialOf(claimed);
    std::string name = claimed;
    // Something may have taken the name since it was claimed: the next free one then.
    for (int tries = 0; !name.empty() && tries < kMaxNumberedNames; ++tries) {
        if (RenameNoReplace(partial, name)) {
            m_written.push_back(name);
            return name;
        }
        if (errno != EEXIST) break;
        JOBS_TRACE("JobOutputNames - %s appeared meanwhile \n", name.c_str());
        name = NextFree(claimed);
        if (!name.empty()) m_claimed.insert(name);
    }
    JOBS_TRACE("JobOutputNames - %s cannot be renamed, left as it is \n", partial.c_str());
    m_partial.push_back(partial);
    return std::string();
}

void JobOutputNames::LeavePartial(const std::string& claimed) {
    const std::string partial = PartialOf(claimed);
    if (claimed.empty() || std::find(m_partial.begin(), m_partial.end(), partial) != m_partial.end()) return;
    if (Exists(partial)) {
        JOBS_TRACE("JobOutputNames - %s is incomplete and left as it is \n", partial.c_str());
        m_partial.push_back(partial);
    }
}

void JobOutputNames::Clear() {
    m_claimed.clear();
    m_written.clear();
    m_partial.clear();
}

}  // namespace qrn
