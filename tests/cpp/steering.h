#pragma once

// Choices steered by a byte string, as the generated-call tests and the call
// fuzzer make them: each choice takes the next byte (or two), and a string
// that runs out keeps choosing the first option.

#include <cstddef>
#include <cstdint>

namespace callcheck {

struct Steering {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// 0 ... n - 1 from the next byte (two bytes when n > 256); 0 past the end.
inline unsigned draw(Steering& s, unsigned n) {
    unsigned v = 0;
    const int bytes = n > 256 ? 2 : 1;
    for (int b = 0; b < bytes; ++b) v = (v << 8) | (s.pos < s.size ? s.data[s.pos++] : 0u);
    return n == 0 ? 0 : v % n;
}

template <size_t N>
double pick(Steering& s, const double (&choices)[N]) {
    return choices[draw(s, N)];
}

}  // namespace callcheck
