package tovalin.boot;

/** A class that the tests put on the boot class path only. */
public class Marker {
}
