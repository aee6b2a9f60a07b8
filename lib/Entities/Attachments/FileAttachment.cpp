/*
 * Fills the attachment from JSON, assigning all four stored fields on each successful call, so no
 * value of an earlier parse remains.
 */
#include "Entities/Attachments/FileAttachment.h"

namespace korvel {

void FileAttachment::initWithJSONData(const nlohmann::json& map) {
    const auto& obj = json::object(map, "attachment");
    fileHash = json::optString(obj, "fileHash");
    filename = json::optString(obj, "filename");
    thumbnailURL = json::optString(obj, "thumbnailURL");
    imageURL = json::optString(obj, "imageURL");
    // Checked for their type only.
    json::optInt(obj, "fileType");
    json::optString(obj, "title");
    json::optString(obj, "description");
}

}  // namespace korvel
