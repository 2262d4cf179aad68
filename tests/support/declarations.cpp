/*
 * Finds the names by searching text, not by parsing C++: line comments are cut, the class body is
 * taken up to the first "\n};", and each piece between semicolons is tested. An unreadable header
 * or an unknown class gives an empty list.
 */
#include "tests/support/declarations.h"

#include <fstream>

namespace support {

std::vector<std::string> calls_declared(const std::string& header_path, const std::string& class_name,
                                        const char* ending) {
    std::ifstream header(header_path);
    std::string text;
    for (std::string line; std::getline(header, line);) text += line.substr(0, line.find("//")) + '\n';
    const std::size_t begin = text.find("class " + class_name + " ");
    if (begin == std::string::npos) return {};
    const std::string body = text.substr(begin, text.find("\n};", begin) - begin);
    std::vector<std::string> names;
    std::size_t start = body.find('{') + 1;
    for (std::size_t end; (end = body.find(';', start)) != std::string::npos; start = end + 1) {
        const std::string declaration = body.substr(start, end - start);
        const std::size_t open = declaration.find('(');
        if (open == std::string::npos || declaration.find(ending) == std::string::npos) continue;
        // In `virtual int f(int a) = 0` the last blank before the parenthesis stands ahead of `f`,
        // so exactly `f` is taken.
        const std::size_t name_start = declaration.find_last_of(" \n", open) + 1;
        names.push_back(declaration.substr(name_start, open - name_start));
    }
    return names;
}

}  // namespace support
