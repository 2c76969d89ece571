package com.tovalin.dunmarrow.util;

/** A file association class without the natives: the launcher cannot register them. */
public class FileAssociation {
    public static boolean check(String contentType, String extension, String icon, String executable) {
        return false;
    }
}
