/*
 * Whether a text has a shape: the shape is the text itself except that "%d"
 * stands for one digit, "%D" for one or more and "%%" for a percent sign.
 * Enough for the varying parts of what tests compare (times, counts), and
 * cheaper to compile than a regular-expression library:
 *
 *     EXPECT_TRUE(zq_has_shape(stamp, "%d%d%d%d-%d%d-%d%d %d%d:%d%d UTC"));
 */
#ifndef ZQ_TESTS_SUPPORT_TEXT_SHAPE_H
#define ZQ_TESTS_SUPPORT_TEXT_SHAPE_H

#include <cctype>
#include <string_view>

inline bool zq_has_shape(std::string_view text, std::string_view shape)
{
    size_t t = 0;
    for (size_t s = 0; s < shape.size(); s++) {
        char want = shape[s];
        if (want == '%' && s + 1 < shape.size() && shape[s + 1] != '%') {
            char kind = shape[++s];
            size_t start = t;
            while (t < text.size() && isdigit((unsigned char)text[t]) && (kind == 'D' || t == start))
                t++;
            if (t == start)
                return false;
            continue;
        }
        if (want == '%')
            s++; /* "%%" */
        if (t >= text.size() || text[t] != want)
            return false;
        t++;
    }
    return t == text.size();
}

#endif
