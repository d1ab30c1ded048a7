// Program entry. The main window is not built yet: the entry fills the program-information
// record and ends.
int main() {
    return 0;
}
