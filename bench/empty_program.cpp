// empty_program.cpp: a program that does nothing, built as the deliverables are: the floor their
// sizes stand on.
int main() {
    return 0;
}
