// Any bytes as a service answer: decoding either gives a usable Response or
// throws ResponseError, and a usable one answers every accessor.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzTarget.h"
#include "Net/Response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        korvel::Response response = korvel::Response::fromJson(text);
        (void)response.success();
        (void)response.getRequestTimestamp();
        for (const char* name : {"status", "login", "conversations", "messages", "notifications", "events"})
            if (const auto* element = response.getElement(name)) (void)korvel::Response::textForm(*element);
    } catch (const korvel::ResponseError&) {
    }
    return 0;
}
