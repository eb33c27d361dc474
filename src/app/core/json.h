#pragma once

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>

namespace kestrovel {

// JSON as it is built to be sent or stored: objects keep their keys in the order they were written. Only declared
// here, so that headers which pass JSON along do not compile the whole library; code that reads or builds JSON
// includes core/json_read.h.
using Json = nlohmann::ordered_json;
// JSON as it is read from outside: objects are maps, so finding a key takes logarithmic time and an answer with a
// great many keys still parses in linear-logarithmic time (the ordered kind looks each key up one by one).
using ParsedJson = nlohmann::json;

// Bytes that are not UTF-8, or text that is not JSON.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// JSON of another shape than the reader expects: a member of the wrong type, a required member missing.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kestrovel
