/*
 * The conversion procedures a build declares, read from its generated set-up
 * file (conversion_create.sql): for each default conversion, the function,
 * its module and the encoding pair.  Shared by the conversion tests and the
 * encoding fuzzing harness.
 */
#ifndef ZQ_TESTS_SUPPORT_CONVERSION_LIST_H
#define ZQ_TESTS_SUPPORT_CONVERSION_LIST_H

#include <fstream>
#include <string>
#include <vector>

struct DeclaredConversion {
    std::string function, module, source, target; /* encodings by name */
};

/* The text between the first quote after key in line and the next quote. */
inline std::string quoted_after(const std::string &line, const std::string &key)
{
    size_t start = line.find('\'', line.find(key) + key.size()) + 1;
    return line.substr(start, line.find('\'', start) - start);
}

/* The module comes from each CREATE FUNCTION line ('$libdir/module'), the
 * pair from the CREATE DEFAULT CONVERSION line that follows it.  Empty when
 * the file cannot be read. */
inline std::vector<DeclaredConversion> declared_conversions(const char *sql_path)
{
    std::ifstream in(sql_path);
    std::vector<DeclaredConversion> result;
    std::string line, module;
    while (std::getline(in, line)) {
        if (line.rfind("CREATE OR REPLACE FUNCTION ", 0) == 0) {
            module = quoted_after(line, " AS ");
            module = module.substr(module.find('/') + 1);
        } else if (line.rfind("CREATE DEFAULT CONVERSION ", 0) == 0) {
            std::string function = line.substr(line.rfind(' ') + 1);
            function.pop_back(); /* ';' */
            result.push_back(
                {function, module, quoted_after(line, " FOR "), quoted_after(line, " TO ")});
        }
    }
    return result;
}

#endif
