#pragma once
// A temporary folder removed with everything in it when the object goes away; used by the
// tests and the benchmarks for their card images.
#include <string>

namespace qrn::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace qrn::test
