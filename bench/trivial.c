/* The Windows program to compare the launcher with under Wine: a console
 * program that does nothing, so that its time is Wine's own start and exit. */
int main(void) {
    return 0;
}
