/* The floor of any long listing: readdir and one lstat per entry by its full
 * path, nothing sorted and nothing written but one line of totals.
 *
 * usage: readdir_lstat DIR
 */
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    DIR* dir = opendir(argv[1]);
    if (dir == NULL) {
        perror(argv[1]);
        return 1;
    }
    char path[4096];
    size_t base = strlen(argv[1]);
    if (base + 2 >= sizeof path) return 1;
    memcpy(path, argv[1], base);
    path[base++] = '/';
    unsigned long entries = 0;
    unsigned long long bytes = 0;
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        size_t length = strlen(entry->d_name);
        if (base + length + 1 > sizeof path) continue;
        memcpy(path + base, entry->d_name, length + 1);
        struct stat info;
        if (lstat(path, &info) == 0) {
            ++entries;
            bytes += (unsigned long long)info.st_size;
        }
    }
    closedir(dir);
    printf("%lu entries, %llu bytes\n", entries, bytes);
    return 0;
}
