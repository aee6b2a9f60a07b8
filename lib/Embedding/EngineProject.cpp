/*
 * Holds the entry point's arguments; EngineView::start reads them once, so set them before it.
 */
#include "Embedding/EngineProject.h"

namespace korvel {

std::shared_ptr<EngineProject> EngineProject::create() {
    return std::make_shared<EngineProject>();
}

void EngineProject::setEntrypointArguments(std::vector<std::string> arguments) {
    arguments_ = std::move(arguments);
}

}  // namespace korvel
