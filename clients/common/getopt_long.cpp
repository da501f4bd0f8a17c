/*
 * Option scanning (see getopt_long.h).  The scan keeps `place`, a pointer
 * into the argument being scanned; it is the empty text between arguments,
 * so several short options written together ("-ab") come out one by one.
 * Messages go to standard error when opterr is set, as
 * "<argv[0]>: illegal option -- x" and
 * "<argv[0]>: option requires an argument -- x".
 */
#include "clients/common/getopt_long.h"

#include <cstdio>
#include <cstring>

int optreset = 0;

namespace
{

const char EMSG[] = "";
const char *place = EMSG;

constexpr int BADCH = '?';
constexpr int BADARG = ':';

int longOption(int argc, char *const argv[], const char *optstring, const struct option *longopts,
               int *longindex)
{
    const char *name = place;
    size_t namelen = strcspn(name, "=");
    place = EMSG;
    for (int i = 0; longopts[i].name != nullptr; i++) {
        if (strlen(longopts[i].name) != namelen || strncmp(name, longopts[i].name, namelen) != 0)
            continue;
        if (longopts[i].has_arg != no_argument) {
            if (name[namelen] == '=') {
                optarg = const_cast<char *>(name + namelen + 1);
            } else if (optind < argc - 1) {
                optind++;
                optarg = argv[optind];
            } else {
                optind++;
                if (optstring[0] == ':')
                    return BADARG;
                if (opterr)
                    fprintf(stderr, "%s: option requires an argument -- %s\n", argv[0], name);
                return BADCH;
            }
        } else {
            optarg = nullptr;
        }
        optind++;
        if (longindex != nullptr)
            *longindex = i;
        if (longopts[i].flag == nullptr)
            return longopts[i].val;
        *longopts[i].flag = longopts[i].val;
        return 0;
    }
    if (opterr && optstring[0] != ':')
        fprintf(stderr, "%s: illegal option -- %s\n", argv[0], name);
    optind++;
    return BADCH;
}

} // namespace

int zq_getopt_long(int argc, char *const argv[], const char *optstring,
                   const struct option *longopts, int *longindex)
{
    if (optreset || *place == '\0') {
        optreset = 0;
        if (optind >= argc || argv[optind][0] != '-') {
            place = EMSG;
            return -1;
        }
        place = argv[optind] + 1;
        if (place[0] == '\0') {
            /* A lone "-" is an operand (standard input, by convention). */
            place = EMSG;
            return -1;
        }
        if (place[0] == '-' && place[1] == '\0') {
            optind++;
            place = EMSG;
            return -1;
        }
        if (place[0] == '-') {
            place++;
            return longOption(argc, argv, optstring, longopts, longindex);
        }
    }

    optopt = (unsigned char)*place++;
    const char *oli = optopt != ':' ? strchr(optstring, optopt) : nullptr;
    if (oli == nullptr) {
        if (*place == '\0')
            optind++;
        if (opterr && optstring[0] != ':')
            fprintf(stderr, "%s: illegal option -- %c\n", argv[0], optopt);
        return BADCH;
    }
    if (oli[1] != ':') {
        optarg = nullptr;
        if (*place == '\0')
            optind++;
        return optopt;
    }
    if (*place != '\0') {
        optarg = const_cast<char *>(place);
    } else if (++optind >= argc) {
        place = EMSG;
        if (optstring[0] == ':')
            return BADARG;
        if (opterr)
            fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], optopt);
        return BADCH;
    } else {
        optarg = argv[optind];
    }
    place = EMSG;
    optind++;
    return optopt;
}
