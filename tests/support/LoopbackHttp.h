#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zarvel::testing {

// One HTTP/1.1 exchange with a server on 127.0.0.1, as a WebDriver client needs it: a plain
// request over a socket of its own ("Connection: close"), the whole answer read within a deadline.
struct HttpReply {
    int status = 0;                              // 0: no answer (see problem)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;                            // chunked bodies already joined
    std::string problem;                         // why there is no answer
};

HttpReply httpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                      const std::string& body = {},
                      const std::vector<std::pair<std::string, std::string>>& headers = {},
                      std::chrono::milliseconds deadline = std::chrono::seconds(60));

}  // namespace zarvel::testing
