/*
 * Describes a file attached to a message, with optional fields filled from JSON.
 */
#pragma once

#include <optional>
#include <string>

#include "Entities/IListEntity.h"

namespace korvel {

class FileAttachment : public IAttachment, public IApiEntity {
public:
    FileAttachment() = default;
    // During construction this virtual call runs this class's version, even for a derived object.
    explicit FileAttachment(const nlohmann::json& map) { initWithJSONData(map); }
    void initWithJSONData(const nlohmann::json& map) override;

    std::optional<std::string> filename;
    std::optional<std::string> fileHash;
    std::optional<std::string> thumbnailURL;  // present exactly for images
    std::optional<std::string> imageURL;
};

}  // namespace korvel
