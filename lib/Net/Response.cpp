#include "Net/Response.h"

#include <glib.h>

namespace korvel {

Response Response::fromJson(std::string_view text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        throw ResponseError("answer is not valid UTF-8");
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) throw ResponseError("answer is not JSON");
    if (parsed.is_null()) throw ResponseError("answer is JSON null");
    if (!parsed.is_object()) throw ResponseError("answer is not a JSON object");
    auto status = parsed.find("status");
    if (status == parsed.end() || !status->is_object()) throw ResponseError("answer has no status object");
    auto code = status->find("code");
    if (code == status->end() || !code->is_number_integer()) throw ResponseError("status code is not an integer");
    // An out-of-range code is as unusable as a fractional one.
    if (code->is_number_unsigned()
            ? code->get<std::uint64_t>() > 0x7fffffffu
            : (code->get<std::int64_t>() > 0x7fffffff || code->get<std::int64_t>() < -0x7fffffff - 1))
        throw ResponseError("status code out of range");
    Response r;
    r.statusCode_ = static_cast<int>(code->get<std::int64_t>());
    r.data_ = std::make_shared<const nlohmann::json>(std::move(parsed));
    return r;
}

const nlohmann::json* Response::getElement(std::string_view name) const {
    if (!data_) return nullptr;
    auto it = data_->find(name);
    if (it == data_->end() || it->is_null()) return nullptr;
    // Points into the shared JSON, so it stays valid only while some copy of this Response lives.
    return &*it;
}

std::optional<std::string> Response::getRequestTimestamp() const {
    const nlohmann::json* v = getElement("requestTimestamp");
    if (!v) return std::nullopt;
    return textForm(*v);
}

std::string Response::textForm(const nlohmann::json& value) {
    // dump() would add quotes and escapes to a string.
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

}  // namespace korvel
