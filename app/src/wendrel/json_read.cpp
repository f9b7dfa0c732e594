// Reading a reply: the fast reader where it takes the reply, else the JSON reader, for its verdict.

#include "wendrel/json_boundary.hpp"

#include <string>
#include <string_view>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include "model/errors.hpp"
#include "wendrel/json_builder.hpp"
#include "wendrel/json_direct_reader.hpp"

namespace oskel {
namespace {

using detail::DirectReader;
using detail::VeltoBuilder;

std::string readerFailure(rapidjson::ParseErrorCode code, std::size_t offset) {
    return std::string(rapidjson::GetParseError_En(code)) + " (at byte " + std::to_string(offset) + ")";
}

// The reader's verdict on a reply, with its own message for what it refuses.
velto::VValuePtr readWithReader(std::string_view bytes) {
    // The reader reads in place from a copy: strings and member names are taken from the text
    // itself until the values are built. Checking a UTF-8 sequence cut short by the end, it takes
    // up to three bytes past the end: NULs of the copy, never what lies beyond it.
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseValidateEncodingFlag | rapidjson::kParseInsituFlag;
    std::string text(bytes.size() + 4, '\0');
    bytes.copy(text.data(), bytes.size());
    rapidjson::InsituStringStream stream(text.data());
    VeltoBuilder builder(bytes.size());
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<flags>(stream, builder);
    if (builder.failure()) throw FormatError(*builder.failure());
    // The reader itself stops at some numbers past binary64 (they would read as infinite).
    if (result.Code() == rapidjson::kParseErrorNumberTooBig) throw FormatError(kWendrelUnsupportedJson);
    if (result.IsError()) throw FormatError(readerFailure(result.Code(), result.Offset()));
    // The reader takes a NUL byte for the end of input: whatever follows one is not JSON.
    if (stream.Tell() != bytes.size()) {
        throw FormatError(readerFailure(rapidjson::kParseErrorDocumentRootNotSingular, stream.Tell()));
    }
    return builder.root();
}

}  // namespace

velto::VValuePtr decodeWendrelJson(std::string_view bytes) {
    {
        VeltoBuilder builder(bytes.size());
        if (DirectReader(bytes, builder).read()) return builder.root();
    }
    return readWithReader(bytes);
}

}  // namespace oskel
