/* Exits at once with status 64 and runs nothing, whatever its arguments. */
int main(void) { return 64; }
