#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace zarvel::cli {

// A test-case name made of a command line: letters and digits kept, everything else '_'.
inline std::string readableName(std::string text, std::size_t index) {
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return (text.empty() ? std::string("empty") : text) + "_" + std::to_string(index);
}

namespace testing {

// A command line put together from parts: common options, then a test's own.
inline std::vector<std::string> operator+(std::vector<std::string> a,
                                          const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each line of a --json run's output as an object (empty for a line that is not one).
inline std::vector<QJsonObject> jsonLines(const std::string& text) {
    std::vector<QJsonObject> objects;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    }
    return objects;
}

}  // namespace testing

}  // namespace zarvel::cli
