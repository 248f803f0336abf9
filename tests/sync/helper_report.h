// The report that qv_proc_helper writes (its fields are listed at the top of
// helpers/qv_proc_helper.cpp), read back for the process tests and the inheritance tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qvtest {

// The fields before the helper's arguments.
constexpr std::size_t kHelperReportFields = 6;

// Reads the NUL-terminated fields of the report in `file`; false, with a test failure, when the
// report is not complete.
inline bool ReadHelperReport(const std::filesystem::path &file, std::vector<std::string> &fields) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fields.clear();
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos;
         start = end + 1)
        fields.push_back(text.substr(start, end - start));
    EXPECT_GE(fields.size(), kHelperReportFields) << "no complete report";
    return fields.size() >= kHelperReportFields;
}

} // namespace qvtest
