import javax.swing.JLabel;
import javax.swing.SwingUtilities;

// A Swing application for the bundle sizes: jdeps finds java.desktop.
public class SwingApp {
    public static void main(String[] args) throws Exception {
        SwingUtilities.invokeAndWait(() -> System.out.println(new JLabel("hello").getText()));
    }
}
