#pragma once
// The names of the files a card job writes. A job never replaces a file: each output gets the
// first free name of "STEM.EXT", "STEM (2).EXT", "STEM (3).EXT"..., free meaning that neither
// the name nor its ".partial" exists and the job has not handed it out already. The file is
// written as "NAME.partial" and renamed to NAME only when it is complete (a rename that never
// replaces; should NAME appear meanwhile, the next free name is taken). The final names are
// kept in order for the job's caller, and so are the files left as ".partial".
//
// Threads: one job uses it on one thread; its lists are read once the job has ended.
#include <set>
#include <string>
#include <vector>

namespace qrn {

class JobOutputNames {
public:
    static constexpr const char* kPartialSuffix = ".partial";

    static std::string PartialOf(const std::string& name) { return name + kPartialSuffix; }

    // The first free name for `wanted`, handed out to this job; empty when none is free.
    std::string Claim(const std::string& wanted);
    // Renames the complete "NAME.partial" of a claimed name to its final name and records it.
    // Returns the final name; empty when the rename failed (the partial file stays and is
    // recorded as left behind).
    std::string Publish(const std::string& claimed);
    // Records that the partial file of a claimed name stays behind (the job failed or stopped).
    void LeavePartial(const std::string& claimed);

    const std::vector<std::string>& Written() const { return m_written; }
    const std::vector<std::string>& LeftPartial() const { return m_partial; }
    void Clear();

private:
    // True when neither `name` nor its partial file exists and the job has not handed it out.
    bool IsFree(const std::string& name) const;
    std::string NextFree(const std::string& wanted) const;

    std::set<std::string> m_claimed;
    std::vector<std::string> m_written;
    std::vector<std::string> m_partial;
};

}  // namespace qrn
