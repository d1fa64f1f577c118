/* The demo's setup program: records that it ran, with its arguments, in
   setup-ran.txt in its working directory, and exits with code 7 so that
   the self-extractor's exit code shows the setup program's. */
#include <stdio.h>

int main(int argc, char** argv) {
    FILE* f = fopen("setup-ran.txt", "w");
    if (!f) return 1;
    fprintf(f, "hello from setup.exe");
    for (int i = 1; i < argc; ++i) fprintf(f, " %s", argv[i]);
    fprintf(f, "\n");
    fclose(f);
    return 7;
}
