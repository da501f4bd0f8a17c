/*
 * Informix mode's cursor variables: DECLARE registers the addresses of the
 * cursor's variables by number, OPEN finds them again.
 */
#include <map>

#include "clients/zqpc/runtime/zqpc_runtime.h"
#include "clients/zqpc/runtime/zqpc_informix.h"

namespace
{

std::map<int, void *> &variables()
{
    static std::map<int, void *> vars;
    return vars;
}

} // namespace

extern "C" void ZQPC_informix_set_var(int number, void *pointer, int)
{
    variables()[number] = pointer;
}

extern "C" void *ZQPC_informix_get_var(int number)
{
    auto it = variables().find(number);
    return it == variables().end() ? nullptr : it->second;
}
