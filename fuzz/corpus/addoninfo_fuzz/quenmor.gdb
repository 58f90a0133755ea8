Name = quenmor
GroupName = Classic // group
Credits = ..\..\etc\passwd
CustomGdb = /abs.gdb
{
Name = Inner
}
