/*
 * Reads and writes preference keys in one INI file on disk, leaving the parsing to IniDocument.
 * Load reads the whole file into a document after checking its type and size, and ReadString
 * decodes and checks one value from it, falling back to the caller's default on any problem.
 * WriteString loads the current file, sets one key and hands the full text to Replace, which
 * writes a temporary file beside the target and renames it over the target. Each call opens the
 * file afresh, so no document is kept between calls.
 */
#include "window/prefs/IniPreferenceStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "window/prefs/PrefsTrace.h"

namespace qrn::window::prefs {

namespace {

// The folder holding `path`: "a/b" gives "a", "/a" gives "/", and a bare name "a" gives ".", the
// current folder.
std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Creates the folder and those above it that are missing; the ones created are private to the
// user, as configuration folders should be.
bool MakeFolders(const std::string& folder) {
    // An existing path ends the recursion and gives true only when it is a folder, so a file
    // standing in the way fails.
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    const std::string parent = ParentFolder(folder);
    // Parents are made first; the guard stops at "/" and ".", each of which is its own parent.
    if (parent != folder && !MakeFolders(parent)) return false;
    // EEXIST counts as success, covering a folder made by someone else between the stat and the
    // mkdir.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped; an interrupted
// call is retried, and any other error gives false.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

IniPreferenceStore::IniPreferenceStore(std::string path) : m_path(std::move(path)) {}

IniPreferenceStore::LoadResult IniPreferenceStore::Load(IniDocument& document) const {
    // Non-blocking, so that a pipe in the file's place cannot stall the window.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return LoadResult::kMissing;
        PREFS_TRACE("IniPreferenceStore::Load() - cannot open %s: %s\n", m_path.c_str(),
                    std::strerror(errno));
        return LoadResult::kUnreadable;
    }
    struct stat info {};
    LoadResult result = LoadResult::kLoaded;
    std::string text;
    // fstat on the open descriptor checks the very file that was opened, and folders, devices and
    // pipes are refused.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        PREFS_TRACE("IniPreferenceStore::Load() - %s is not a regular file\n", m_path.c_str());
        result = LoadResult::kUnreadable;
    } else if (static_cast<uint64_t>(info.st_size) > kMaxFileBytes) {
        PREFS_TRACE("IniPreferenceStore::Load() - %s is larger than %zu bytes\n", m_path.c_str(),
                    kMaxFileBytes);
        result = LoadResult::kUnreadable;
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got == 0) break;
            if (got < 0 && errno == EINTR) continue;
            // The size is checked again while reading, as the file may have grown since fstat; a
            // read error and an overflow both end as unreadable.
            if (got < 0 || text.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
                PREFS_TRACE("IniPreferenceStore::Load() - cannot read %s\n", m_path.c_str());
                result = LoadResult::kUnreadable;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    // The document is replaced only on success, so after a failure the caller's document is left
    // as it was.
    if (result == LoadResult::kLoaded) document = IniDocument::Parse(text);
    return result;
}

std::string IniPreferenceStore::ReadString(std::string_view section, std::string_view key,
                                           std::string_view fallback) const {
    IniDocument document;
    if (Load(document) != LoadResult::kLoaded) return std::string(fallback);
    const std::optional<std::string> raw = document.RawValue(section, key);
    if (!raw) return std::string(fallback);
    // These copies end in a null character, which the traces' %s needs and a string_view does not
    // give.
    const std::string sectionText(section);
    const std::string keyText(key);
    // The checks run in order: the raw value must decode to plain text, then be UTF-8 with no null
    // byte, then fit in kMaxValueCharacters; each failure gives the fallback.
    const std::optional<std::string> value = IniDocument::DecodeValue(*raw);
    if (!value) {
        PREFS_TRACE("IniPreferenceStore::ReadString() - [%s] %s is no text, default used\n",
                    sectionText.c_str(), keyText.c_str());
        return std::string(fallback);
    }
    if (!IsValidUtf8(*value) || value->find('\0') != std::string::npos) {
        PREFS_TRACE("IniPreferenceStore::ReadString() - [%s] %s is not UTF-8 text, default used\n",
                    sectionText.c_str(), keyText.c_str());
        return std::string(fallback);
    }
    if (CharacterCount(*value) > kMaxValueCharacters) {
        PREFS_TRACE(
            "IniPreferenceStore::ReadString() - [%s] %s is longer than %zu characters, default used\n",
            sectionText.c_str(), keyText.c_str(), kMaxValueCharacters);
        return std::string(fallback);
    }
    return *value;
}

bool IniPreferenceStore::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string sectionText(section);
    const std::string keyText(key);
    // A value that would not be read back is not written.
    if (!IsStorableValue(value)) {
        PREFS_TRACE("IniPreferenceStore::WriteString() - [%s] %s: value not storable\n", sectionText.c_str(),
                    keyText.c_str());
        return false;
    }
    IniDocument document;
    // A missing file is no error here: the document stays empty, Set adds the key in a new
    // section, and the file is created.
    const LoadResult loaded = Load(document);
    if (loaded == LoadResult::kUnreadable) {
        PREFS_TRACE("IniPreferenceStore::WriteString() - [%s] %s: %s kept as it is\n", sectionText.c_str(),
                    keyText.c_str(), m_path.c_str());
        return false;
    }
    document.Set(section, key, value);

    // Through a link the file it names is replaced, not the link.
    std::string target = m_path;
    // Only an existing file is resolved; when it is missing, realpath would fail, and m_path is
    // used as given.
    if (loaded == LoadResult::kLoaded) {
        if (char* resolved = ::realpath(m_path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    if (!Replace(target, document.Text())) {
        PREFS_TRACE("IniPreferenceStore::WriteString() - [%s] %s: cannot write %s: %s\n", sectionText.c_str(),
                    keyText.c_str(), target.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Writes `text` to a new file beside `target` and renames it into place, so the target holds
// either its old text or all of the new; false, with errno set, on failure.
bool IniPreferenceStore::Replace(const std::string& target, const std::string& text) const {
    const std::string folder = ParentFolder(target);
    if (!MakeFolders(folder)) return false;
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // A file the user made read-only stays as it is.
    if (exists && ::access(target.c_str(), W_OK) != 0) return false;

    // The temporary sits in the target's folder, so rename stays within one file system; mkstemp
    // replaces the X's with a unique name and creates the file for the owner only.
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    // The old file's permission bits carry over; a new file gets 0644 instead of mkstemp's
    // owner-only mode.
    const mode_t mode = exists ? (existing.st_mode & 07777) : 0644;
    // fsync before rename makes the content reach the disk before the name points at it.
    bool ok = WriteAll(fd, text) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // errno is saved at once, since close and unlink below may change it.
    int failure = ok ? 0 : errno;
    // A close error counts only when every step before it succeeded, so the first error is the one
    // kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    // On any failure the temporary is removed and the target keeps its old content.
    if (!ok) {
        ::unlink(temporary.c_str());
        errno = failure;  // for the caller's trace
    }
    return ok;
}

}  // namespace qrn::window::prefs
