#pragma once
// Running qrn in the end-to-end tests and reading what it printed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "TestSupport.h"

namespace qrn::cli_test {

inline test::CommandResult Qrn(const std::string& arguments, const std::string& environment = "") {
    return test::RunCommand(environment + (environment.empty() ? "" : " ") + test::QrnBinary() + " " +
                            arguments);
}

inline std::string Describe(const test::CommandResult& r) {
    return "exit " + std::to_string(r.exitCode) + "\nstdout: " + r.out + "\nstderr: " + r.err;
}

// Runs qrn-recsim; fails the test when it fails (wrap calls in ASSERT_NO_FATAL_FAILURE).
inline void RunRecsim(const std::string& arguments) {
    const test::CommandResult r = test::RunCommand(test::RecsimBinary() + " " + arguments);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
}

inline bool HaveTool(const std::string& name) {
    return test::RunCommand("command -v " + name).exitCode == 0;
}

inline nlohmann::json ParseJson(const test::CommandResult& r) {
    nlohmann::json parsed = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << r.out;
    return parsed;
}

}  // namespace qrn::cli_test
