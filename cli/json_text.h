// The little JSON the tool writes: strings escaped, numbers as decimals.
#ifndef KESTRUNE_JSON_TEXT_H
#define KESTRUNE_JSON_TEXT_H

#include <cstdint>
#include <string>

// A JSON string literal of a UTF-8 text, quotes included.
std::string jsonString(const std::string& utf8);
std::string jsonNumber(uint64_t value);

#endif
