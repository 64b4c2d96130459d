// Shader sources stored in the program as "ZX" resources: a scrambled zlib
// stream followed by the text's length (32-bit little-endian).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Result codes besides 0 and zlib's (negative) statuses.
constexpr int kResourceNotFound = 1814;  // no resource of that id
constexpr int kResourceInvalid = 1813;   // too short to hold its length

// Makes resource `id` available to loadShaderResource (replacing any).
void registerShaderResource(int id, std::vector<std::uint8_t> bytes);
// Reads resource `id` into text: 0 on success, else an error code.
int loadShaderResource(int id, std::string& text);
// Builds the stored form of a text (used by the resource generator and tests).
std::vector<std::uint8_t> packShaderResource(const std::string& text);
