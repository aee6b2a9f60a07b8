#pragma once

#include <memory>
#include <string>
#include <vector>

namespace korvel {

// What the host hands the library before it starts: the entry point's argument
// list (the command line without the program name).
class EngineProject {
public:
    static std::shared_ptr<EngineProject> create();

    void setEntrypointArguments(std::vector<std::string> arguments);
    const std::vector<std::string>& entrypointArguments() const { return arguments_; }

private:
    std::vector<std::string> arguments_;
};

}  // namespace korvel
