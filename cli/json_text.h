// The little JSON the tool writes: strings escaped, numbers as decimals.
#ifndef KESTRUNE_JSON_TEXT_H
#define KESTRUNE_JSON_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

// A JSON string literal of a UTF-8 text, quotes included.
std::string jsonString(const std::string& utf8);
std::string jsonNumber(uint64_t value);

// The JSON of several packages is one array of their objects; one package's object stands
// alone. Called before each package's object: the array's opening or the comma.
void startJsonElement(size_t packageCount, std::string* json);
// What follows the last object: the array's end, or the line's end.
const char* endJsonElements(size_t packageCount);

#endif
